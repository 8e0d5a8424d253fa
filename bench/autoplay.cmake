varnhold_benchmark(bench_autoplay SOURCES autoplay_bench.cpp DEPS varnhold_app sdk_gm game_flow game_driving game_tutorials sdk_navigation)
target_compile_definitions(bench_autoplay PRIVATE VARNHOLD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
