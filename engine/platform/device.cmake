# Device facts: a target of its own so it needs neither SDL nor a window.
varnhold_library(engine_device
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device.cpp ${CMAKE_CURRENT_LIST_DIR}/device_hash.cpp
  DEPS engine_core)
target_compile_definitions(engine_device PRIVATE VARNHOLD_APP_VERSION="${PROJECT_VERSION}")

varnhold_test(engine_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/device_hash_test.cpp
  DEPS engine_device)
if(TARGET engine_device_tests)
  target_compile_definitions(engine_device_tests PRIVATE
    VARNHOLD_APP_VERSION="${PROJECT_VERSION}"
    DEVICE_TESTDATA_DIR="${CMAKE_CURRENT_LIST_DIR}/device_testdata")
endif()
