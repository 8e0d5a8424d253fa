varnhold_benchmark(bench_audio SOURCES audio_bench.cpp DEPS engine_audio)
