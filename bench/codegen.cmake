# The SPARC encoder beside copying the finished words (the floor) and the
# decoder beside Capstone's SPARC V9 disassembler.
find_library(ZYN_BENCH_CAPSTONE capstone REQUIRED)
zyn_bench(codegen_sparc SOURCES sparc_encoding_bench.cpp LIBS zyn_codegen ${ZYN_BENCH_CAPSTONE})
target_include_directories(bench_codegen_sparc PRIVATE ${PROJECT_SOURCE_DIR}/codegen)
# Loads, constants and stores through the register cache and the constant
# pool beside the encoder writing the same words.
zyn_bench(codegen_loads SOURCES register_cache_loads_bench.cpp LIBS zyn_codegen)
target_include_directories(bench_codegen_loads PRIVATE ${PROJECT_SOURCE_DIR}/codegen)
# Calls (PARM_ and FUNC_) beside the encoder writing the same words.
zyn_bench(codegen_calls SOURCES call_emitters_bench.cpp LIBS zyn_codegen)
target_include_directories(bench_codegen_calls PRIVATE ${PROJECT_SOURCE_DIR}/codegen)
# A mixed stream of ten thousand icode instructions through the emitters
# beside asmjit's x86 compiler (register allocation included), per emitted
# instruction.
find_library(ZYN_BENCH_ASMJIT asmjit REQUIRED)
zyn_bench(codegen_stream SOURCES icode_stream_bench.cpp LIBS zyn_codegen ${ZYN_BENCH_ASMJIT} ${CMAKE_DL_LIBS})
target_include_directories(bench_codegen_stream PRIVATE ${PROJECT_SOURCE_DIR}/codegen)
target_compile_definitions(bench_codegen_stream PRIVATE ASMJIT_STATIC)
# The run-time translations TRANS_ calls beside the byte swaps they amount
# to (the floor) and the utility routine they adapt.
zyn_bench(codegen_translations SOURCES translations_bench.cpp LIBS zyn_codegen)
target_include_directories(bench_codegen_translations PRIVATE ${PROJECT_SOURCE_DIR}/codegen)
