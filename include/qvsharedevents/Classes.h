// The framework's general classes: string lists, streams and the thread class.
#pragma once

#include "qvsharedevents/Streams.h"
#include "qvsharedevents/StringLists.h"
#include "qvsharedevents/Threads.h"
