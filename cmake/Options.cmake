# One INTERFACE target carries the language level, the warnings and the Qt safety defines, so every
# library, the program and the tests are built alike.
add_library(kovrel_options INTERFACE)
target_compile_features(kovrel_options INTERFACE cxx_std_20)
target_compile_options(kovrel_options INTERFACE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers
    $<$<BOOL:${KOVREL_WERROR}>:-Werror>)
target_compile_definitions(kovrel_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH)

# lld links the program and the many test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KOVREL_HAVE_LLD)
if(KOVREL_HAVE_LLD)
    target_link_options(kovrel_options INTERFACE -fuse-ld=lld)
endif()

if(KOVREL_SANITIZE)
    target_compile_options(kovrel_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kovrel_options INTERFACE -fsanitize=address,undefined)
endif()

# libFuzzer's coverage for every library; the fuzz targets link libFuzzer itself.
if(KOVREL_FUZZ)
    target_compile_options(kovrel_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kovrel_options INTERFACE -fsanitize=address,undefined)
endif()
