varnhold_benchmark(bench_net SOURCES net_bench.cpp DEPS engine_net)
