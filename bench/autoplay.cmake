varnhold_benchmark(bench_autoplay SOURCES autoplay_bench.cpp DEPS varnhold_app)
target_compile_definitions(bench_autoplay PRIVATE VARNHOLD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
