# make test: install what is missing, build everything with the sanitizers, run every test.
# make demo: install what is missing, build, run the example.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -G Ninja -DWB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

.PHONY: all deps configure build test demo clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	ninja -C $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j8

# The demo builds optimised in a folder of its own, so that the sanitizer build of make test stays.
DEMO_BUILD_DIR ?= build/release
DEMO_DIR ?= build/demo

demo: deps
	./scripts/install-demo-deps.sh
	cmake -S . -B $(DEMO_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=OFF
	ninja -C $(DEMO_BUILD_DIR) wirebay-host modelcipher
	./examples/run-demo.sh $(DEMO_BUILD_DIR) $(DEMO_DIR)

clean:
	rm -rf $(BUILD_DIR)
