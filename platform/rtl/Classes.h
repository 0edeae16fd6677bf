// The framework's general classes: string lists, streams and the thread class.
#pragma once

#include "platform/rtl/Streams.h"
#include "platform/rtl/StringLists.h"
#include "platform/rtl/Threads.h"
