// The library is imaging_core linked whole; its C exports live in image.cpp.
