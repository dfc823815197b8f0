#include "sinks/metadata_sink.hpp"

template class common::VariantError<sink_traits::types::AccumulatorClientError,
                                    sink_traits::types::StdoutWriteError>;
