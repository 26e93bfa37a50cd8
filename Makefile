# Entry points; see README.md.
.PHONY: test run build clean

test:
	@scripts/test.sh

run:
	@scripts/run.sh

build:
	@scripts/deps.sh
	@cmake -S . -B build -G Ninja >/dev/null
	@cmake --build build -j $$(nproc)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-logs *.configure.log
