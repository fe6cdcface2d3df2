// A filter run under the tuning tool: the tool holds the fixture's values from the start of each test, and the
// filter's resources and the tool's values go at its end.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "support/filter_rig.h"
#include "support/tuning_tool.h"

namespace zyl::test {

template <typename Filter>
class TunedFilterRig : public FilterRig {
 protected:
  using Values = std::vector<std::pair<std::string_view, float>>;

  explicit TunedFilterRig(Values values) : m_values(std::move(values)) { options.settings = {{Setting::TPActive, 1}}; }
  void SetUp() override {
    FilterRig::SetUp();
    m_tool.Set(m_values);
  }
  void TearDown() override {
    m_filter.ReleaseResources(device());
    m_tool.Set({});
  }

  Filter m_filter;
  TuningTool m_tool;

 private:
  Values m_values;
};

}  // namespace zyl::test
