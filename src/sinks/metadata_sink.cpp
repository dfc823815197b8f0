/*
 * Instantiates, once, the sink error variant the header declares extern.
 */
#include "sinks/metadata_sink.hpp"

template class quendrel::common::VariantError<quendrel::sinks::AccumulatorClientError,
                                              quendrel::sinks::StdoutWriteError>;
