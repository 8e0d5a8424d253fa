# RapidJSON and nlohmann-json are header-only system packages: the comparison needs no link step.
varnhold_benchmark(bench_json SOURCES json_bench.cpp DEPS sdk_support_json)
