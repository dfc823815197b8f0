/*
 * Instantiates, once, the walker error variant the header declares extern.
 */
#include "traversal/dal_error.hpp"

template class quendrel::common::VariantError<quendrel::traversal::DalInstantiationError,
                                              quendrel::traversal::TraversalError>;
