# The account server's session state machine, fed arbitrary bytes before and after a login.
include(${CMAKE_CURRENT_LIST_DIR}/common/core_fuzzer.cmake)
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
set(accountd_dir ${PROJECT_SOURCE_DIR}/peers/accountd)
add_library(reduzer_accountd_session_fuzz STATIC
    ${accountd_dir}/child_cursor.cpp
    ${accountd_dir}/frame_parser.cpp
    ${accountd_dir}/own_info_stream.cpp
    ${accountd_dir}/password_hash.cpp
    ${accountd_dir}/pg_child_cursor.cpp
    ${accountd_dir}/pg_connection.cpp
    ${accountd_dir}/record_encryptor.cpp
    ${accountd_dir}/request_handler.cpp
    ${accountd_dir}/server_keys.cpp
    ${accountd_dir}/session.cpp
    ${accountd_dir}/sqlite_connection.cpp
    ${accountd_dir}/storage.cpp)
target_include_directories(reduzer_accountd_session_fuzz PUBLIC ${accountd_dir})
target_link_libraries(reduzer_accountd_session_fuzz PUBLIC reduzer_core_fuzz SQLite::SQLite3 PostgreSQL::PostgreSQL)
target_compile_options(reduzer_accountd_session_fuzz PRIVATE
    -fsanitize=fuzzer-no-link ${REDUZER_FUZZ_FLAGS})
reduzer_add_core_fuzzer(fuzz_accountd_session ${CMAKE_CURRENT_LIST_DIR}/src/accountd_session.cpp)
target_link_libraries(fuzz_accountd_session PRIVATE reduzer_accountd_session_fuzz)
