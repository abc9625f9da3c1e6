# Sourced by scripts/register: registers the vault client stand-in
# (KorvidVault.dll, its classes and type library) for the machine.
vault_dll="$TRV_BUILD/standins/vault/KorvidVault.dll"
if [ -f "$vault_dll" ]; then
  "$TRV_WINE" regsvr32 /s "$vault_dll" </dev/null >/dev/null 2>&1 \
    || echo "register: KorvidVault.dll regsvr32 failed" >&2
fi
