# The two commands a newcomer needs:  make run   and   make test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps configure clean release-archive bench tsan

deps:
	@tools/install-deps

# clang compiles the project about a third faster than g++ (either builds it); a CC or CXX in the
# environment wins. Looked up when a recipe runs, after deps has installed it.
COMPILERS = CC="$${CC:-$$(command -v clang || echo cc)}" CXX="$${CXX:-$$(command -v clang++ || echo c++)}"

configure: deps
	@$(COMPILERS) cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# `make run` has a build folder of its own, with an optimized build of the app alone, so that it and
# `make test` never rebuild each other.
RUN_BUILD ?= build-run
run: deps
	@$(COMPILERS) cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALTO_BUILD_TESTS=OFF \
		-DNALTO_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@echo "make run: the $$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' $(RUN_BUILD)/CMakeCache.txt) build in $(RUN_BUILD)"
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target nalto
	$(RUN_BUILD)/bin/nalto

# Many tests spend their time waiting on the services and servers they start, so twice as many run at
# once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
test: build
	@cd $(BUILD) && ctest -j $(TEST_JOBS) --output-on-failure

# The tests of the folders where threads meet, built with ThreadSanitizer in a folder of their own and
# run once each; not part of CI (a first build takes long: nothing of it is in the compiler cache yet).
# A report fails its test. tools/tsan.supp silences what comes from inside Qt or another library, each
# entry with its reason.   make tsan TSAN_FOLDERS="tests/nalto/live"   runs one folder.
TSAN_BUILD ?= build-tsan
TSAN_FOLDERS ?= tests/nalto/capture tests/nalto/live tests/nalto/sessions tests/nalto/transcription \
	tests/platform/speech tests/brisko/mcp tests/nalto/mcp tests/brisko/relay tests/nalto/search
tsan: deps
	@$(COMPILERS) cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNALTO_TSAN=ON \
		-DNALTO_BUILD_BENCH=OFF -DNALTO_SHARED_MODULES=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target nalto $(addsuffix /all,$(TSAN_FOLDERS))
	@status=0; for folder in $(TSAN_FOLDERS); do \
		(cd $(TSAN_BUILD)/$$folder && TSAN_OPTIONS="suppressions=$(CURDIR)/tools/tsan.supp halt_on_error=1 \
			second_deadlock_stack=1 $$TSAN_OPTIONS" ctest -j $(TEST_JOBS) --output-on-failure) || status=1; \
	done; exit $$status

clean:
	rm -rf $(BUILD)

# A release build's install tree packed for the updater. Pass the signing key's public half, e.g.
#   make release-archive CMAKE_FLAGS="-DNALTO_UPDATE_PUBLIC_KEY=<base64>"
# then sign the archive with tools/sign-release.
RELEASE_BUILD ?= build-release
release-archive: deps
	@$(COMPILERS) cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALTO_BUILD_LABEL= \
		-DNALTO_BUILD_TESTS=OFF -DNALTO_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target release-archive

# Every benchmark under bench/ in an optimized build folder of its own, each beside its anchor in the
# same run, written to docs/performance.md with the machine it ran on. The short form is the default;
#   make bench BENCH_LONG=1          the full sizes (hours: run it on an idle machine)
#   make bench BENCHES="a_bench b"   only those benches (the others are listed as not run)
# The tests are configured (the benches make their inputs with the tests' fixtures) but only the
# bench targets are built.
BENCH_BUILD ?= build-bench
BENCH_JOBS ?= $(JOBS)
BENCHES ?=
BENCH_LONG ?=
# The benches to build. The engines' own programs that benches run as their anchors are built with them:
# whisper-cli (the transcriber) with the pipeline and speech engine benches, llama-bench with the
# summary runner's.
BENCH_TARGETS = $(or $(BENCHES),$(shell sed -n 's/^ *nalto_bench.\([a-z0-9_]*\).*/\1/p' bench/CMakeLists.txt))
bench: deps
	@$(COMPILERS) cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALTO_SANITIZE=OFF \
		-DNALTO_BUILD_BENCH=ON -DNALTO_SHARED_MODULES=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(BENCH_JOBS) --target $(BENCH_TARGETS) \
		$(if $(filter pipeline_bench speech_engine_bench,$(BENCH_TARGETS)),whisper_cli) \
		$(if $(filter summary_runner_bench,$(BENCH_TARGETS)),llama_bench)
	@tools/run-benches $(BENCH_BUILD) docs/performance.md $(if $(BENCH_LONG),--long) $(if $(BENCHES),--only "$(BENCHES)")
