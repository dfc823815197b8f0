#include "traversal/dal_error.hpp"

template class common::VariantError<dal_traits::DalInstantiationError, dal_traits::TraversalError>;
