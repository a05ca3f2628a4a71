#include "CallMonitor.h"
