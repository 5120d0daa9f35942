# Linux: the exchange's own tests, and libOmviaCamera.so on PipeWire.
omvia_add_test(NAME vcam_exchange_test
  SOURCES tests/exchange_test.cpp tests/exchange_process_test_posix.cpp
  LIBS omvia_exchange
  TIMEOUT 120)
