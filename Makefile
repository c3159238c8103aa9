# Entry points for people and CI: `make run`, `make check`, `make fuzz`,
# `make bench`.
# The work is done by CMake presets (CMakePresets.json); build trees live
# under build/<preset>/.

JOBS ?= $(shell nproc)
# Tests mostly wait (child programs, terminals, Python peers, the emulator
# loading a program): twice as many at once as cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PRESETS = native native-asan sparc64 fuzz
BUILDS = $(addprefix build-,$(PRESETS))
CHECKS = $(addprefix check-,$(PRESETS))

.PHONY: setup run check check-asan fuzz bench clean $(BUILDS) $(CHECKS)

setup:
	@./tools/setup-debian.sh

$(BUILDS): build-%: setup
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

$(CHECKS): check-%: build-%
	ctest --preset $* -j $(TEST_JOBS)

# Builds the native installation root alone (zyn, its modules, extensions
# and programs; no test, fuzz or benchmark object) and runs zyn from it.
run: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target zyn_root
	@./build/native/root/zyn; code=$$?; echo "zyn ended with exit code $$code"

# Builds both targets and runs every test on both.
check: check-native check-sparc64

# The native tests under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: check-native-asan

# The libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer),
# each run over its seed corpus and then fuzzing for a few seconds. Only the
# targets and the libraries they link are built (they load nothing from the
# installation root).
fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target zyn_fuzz_targets
	ctest --preset fuzz -j $(JOBS)

# The default build leaves the benchmarks out; they are built here. Every
# benchmark program runs repeated and pinned to one core (BENCH_CPU); the
# table gives ours, the anchor and the ratios of their real and CPU times
# per pair; a pair whose sides produced different outputs fails the run.
# When the sparc64 build exists, the generated loops are also counted beside
# g++ -O2 in executed instructions (qemu-sparc64's log; about a minute).
BENCH_CPU ?= 1
BENCH_REPETITIONS ?= 5
bench: build-native
	cmake --build --preset native -j $(JOBS) --target benchmarks
	@python3 tools/bench-pairs.py --cpu $(BENCH_CPU) --repetitions $(BENCH_REPETITIONS) build/native/bench/bench_*
	@if [ -f build/sparc64/CMakeCache.txt ]; then \
	  cmake --build --preset sparc64 -j $(JOBS) --target codegen_loop_instructions && \
	  python3 tools/loop-instructions.py build/sparc64/tests/codegen/codegen_loop_instructions; fi

clean:
	rm -rf build
