# make run   install what is missing, build the release program and run it (on a virtual display, with a
#            screenshot under build/, when there is no DISPLAY)
# make test  install what is missing, build and run every test
# make package  install what is missing, build the release program and make its Debian package and release
#            archive in build/packages/
.PHONY: run test deps build format package

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $$(nproc)

run: build
	@scripts/run

test: deps
	@scripts/run-tests

package: deps
	@scripts/package

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
