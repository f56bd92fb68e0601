# Authenticode signatures of the Windows release (packaging/windows/sign.sh, Debian's
# osslsigncode) when the build's environment names a certificate (SKARNVEL_SIGN_PKCS12 and
# SKARNVEL_SIGN_PASSWORD, see docs/building.md). The environment is read while the build runs,
# not when it is configured, so neither the certificate's path nor its password is in the cache.
set(SKARNVEL_SIGN ${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh CACHE INTERNAL "")

# `signatures` runs at every build, after the DLL and the program are linked and stripped (a
# signature covers the bytes stripping rewrites) and before the installer and the zip are made
# from them. Signing at link time alone would let a build with a certificate ship the files an
# unsigned build linked, and a later build without one ship the earlier signatures; its stamps
# in <build>/signatures instead keep each file as the current environment asks, signing it once
# per link and per certificate, and taking an earlier build's signature off without one.
# makensis signs the uninstaller and the installer itself, as it writes them at every build.
add_custom_target(signatures ALL
  COMMAND bash ${SKARNVEL_SIGN} --stamps ${CMAKE_BINARY_DIR}/signatures
          ${SKARNVEL_CLAP} ${SKARNVEL_VST3_BINARY} $<TARGET_FILE:skarnvel-standalone>
  COMMENT "Signatures of the Windows binaries"
  VERBATIM)
add_dependencies(signatures bundles skarnvel-standalone)
