#pragma once
#include <pthread.h>
#include <string>
namespace utils::threading { inline void setCurrentThreadName(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); } }  // NOLINT stand-in until utils/threading.h lands
