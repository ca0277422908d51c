add_library(lunvexa_url_encoding STATIC url_parts.cpp encoding.cpp)
target_include_directories(lunvexa_url_encoding PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lunvexa_url_encoding PUBLIC lunvexa_text)

if(WIN32)
  target_sources(lunvexa_url_encoding PRIVATE encoding_win32.cpp)
else()
  find_package(Iconv REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
  pkg_get_variable(OPENCC_PREFIX opencc prefix)
  target_sources(lunvexa_url_encoding PRIVATE encoding_iconv.cpp encoding_opencc.cpp)
  target_link_libraries(lunvexa_url_encoding PRIVATE Iconv::Iconv PkgConfig::OPENCC)
  target_compile_definitions(lunvexa_url_encoding PRIVATE
    LUNVEXA_OPENCC_DATA_DIR="${OPENCC_PREFIX}/share/opencc")
endif()

lunvexa_test(url_encoding_tests
  SOURCES url_parts_test.cpp encoding_test.cpp
  LIBS lunvexa_url_encoding)
