// The shared event manager's module: registry records and lists, tables, event queue,
// the manager with its notification thread, window messages and internal messages.
#pragma once

#include "event_service/QvSEEventQueue.h"
#include "event_service/QvSEInternalMessages.h"
#include "event_service/QvSEManagerLink.h"
#include "event_service/QvSEMessages.h"
#include "event_service/QvSENotificationThread.h"
#include "event_service/QvSERecords.h"
#include "event_service/QvSERegistryLists.h"
#include "event_service/QvSERegistryTables.h"
#include "event_service/QvSESharedTable.h"
#include "event_service/QvSEWindowMessages.h"
#include "qvsharedevents/QvSEHandles.h"
#include "qvsharedevents/QvSEManager.h"
#include "qvsharedevents/QvSEManagerMessages.h"
