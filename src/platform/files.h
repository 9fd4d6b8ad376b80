#pragma once
// The platform's files in one include: the streams, the files on disk, what a name is, the
// process set-up, and the in-memory stand-ins.

#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/memory_streams.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/streams.h"
