# The utility services' formats and informats beside the C and C++
# libraries' conversions and a plain to_chars-and-pack loop.
zyn_bench(util_formats SOURCES util_formats.cpp LIBS zyn_util)
