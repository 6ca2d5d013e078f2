set(TEST_LABELS nosan)
if(TAVRIN_RPM_FILE)
  # The package is made from the built tree before its tests run.
  add_test(NAME package_rpm
           COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
  set_tests_properties(package_rpm PROPERTIES FIXTURES_SETUP rpm LABELS nosan TIMEOUT 300)
  target_compile_definitions(${name} PRIVATE TAVRIN_RPM_FILE="${TAVRIN_RPM_FILE}")
  # One of them starts a desktop with a web view, like the shell's tests.
  set(TEST_PROPERTIES FIXTURES_REQUIRED rpm RESOURCE_LOCK desktop)
endif()
