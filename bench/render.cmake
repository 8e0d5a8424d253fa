varnhold_benchmark(bench_render SOURCES render_bench.cpp DEPS engine_render)
