varnhold_benchmark(bench_tween SOURCES tween_bench.cpp DEPS engine_tween)
