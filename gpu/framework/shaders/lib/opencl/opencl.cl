// Language setup for OpenCL C 1.2, 2.0 and 3.0 alike. The text is expanded by the host
// preprocessor first, so nothing here may depend on the OpenCL version macros.

// The library overloads its functions by argument type, as the built-in functions are.
#define MVNT_OVERLOAD __attribute__((overloadable))
