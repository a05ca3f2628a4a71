#include "CallJournal.h"
