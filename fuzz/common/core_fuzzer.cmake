# Shared by the core fuzz fragments: a copy of the core library built with coverage and
# sanitizer instrumentation (the normal reduzer_core stays as it is for the other programs of
# this build), and a helper that adds one libFuzzer target on top of it.
include_guard(GLOBAL)

set(REDUZER_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

get_target_property(reduzer_core_sources reduzer_core SOURCES)
add_library(reduzer_core_fuzz STATIC ${reduzer_core_sources})
target_link_libraries(reduzer_core_fuzz PUBLIC reduzer_options OpenSSL::Crypto)
target_compile_options(reduzer_core_fuzz PRIVATE -fsanitize=fuzzer-no-link ${REDUZER_FUZZ_FLAGS})
target_link_options(reduzer_core_fuzz INTERFACE ${REDUZER_FUZZ_FLAGS})

function(reduzer_add_core_fuzzer name source)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE reduzer_core_fuzz)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${REDUZER_FUZZ_FLAGS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${REDUZER_FUZZ_FLAGS})
endfunction()
