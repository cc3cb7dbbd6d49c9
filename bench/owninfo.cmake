# The owner-drawn list against QTableView and a bare QPainter widget (Qt offscreen).
if(REDUZER_GUI)
    add_executable(bench_owninfo ${CMAKE_CURRENT_LIST_DIR}/owninfo_bench.cpp)
    target_link_libraries(bench_owninfo PRIVATE reduzer_owninfo Qt6::Test benchmark::benchmark)
endif()
