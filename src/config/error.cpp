#include "config/error.hpp"

template class common::VariantError<
    mervo_config_meld::types::LoadingConfig, mervo_config_meld::types::SavingConfig,
    mervo_config_meld::types::UnsupportedConfigFileFormat, mervo_config_meld::types::Ron,
    mervo_config_meld::types::Yaml, mervo_config_meld::types::Io>;
