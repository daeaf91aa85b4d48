#include "common/byte_reader.h"
#include "common/byte_writer.h"
#include "common/image_view.h"
