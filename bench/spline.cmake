varnhold_benchmark(bench_spline SOURCES spline_bench.cpp DEPS engine_spline)
