// The loader's way into the library.
