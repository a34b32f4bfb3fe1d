#include "about/about.hpp"
