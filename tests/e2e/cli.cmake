# reduzer-dealer as a child process against reduzer-accountd and tarn-box-sim.
find_package(nlohmann_json 3 REQUIRED)
reduzer_add_test(cli_e2e_tests GTEST LABELS integration TIMEOUT 120
    SOURCES cli/reduzer_dealer_test.cpp
    LIBS nlohmann_json::nlohmann_json
    PROGRAMS reduzer-accountd tarn-box-sim reduzer-dealer)
