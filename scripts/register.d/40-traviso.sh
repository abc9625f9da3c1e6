# Sourced by scripts/register: installs Traviso's help file into the vault
# client's language folder (its install folder's Lang\GB, as the vault client
# stand-in names its install folder).
traviso_chm="$TRV_BUILD/wizard/Traviso.chm"
vault_folder="$TRV_BUILD/standins/vault"
if [ -f "$traviso_chm" ] && [ -d "$vault_folder" ]; then
  mkdir -p "$vault_folder/Lang/GB"
  cp -f "$traviso_chm" "$vault_folder/Lang/GB/Traviso.chm"
fi
