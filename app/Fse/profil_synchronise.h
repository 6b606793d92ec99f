#pragma once
// Profile files that the batch road must find whole after a crash (counter files, index files):
// their keys set exactly as the profile engine sets them (WritePrivateProfileString: the same
// bytes, lines joined with CR LF), and the new text put on disk at once, written to a temporary
// file beside it, synced, then renamed over it. The engine writes its files back whole as well,
// but later and without syncing; here the number or the state is on the disk before the caller
// goes on.
//
// The engine keeps one file cached: its pending changes to this file are written first and its
// copy is dropped after, so that its next read comes from the disk (where another station may
// have written since).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace thelvane::fse {

struct CleProfil {
  const char* section;
  const char* cle;     // null: the whole section is deleted
  const char* valeur;  // null: the key is deleted
};

// The text `texte` becomes when the keys are set one after the other, as the engine would.
std::string texte_avec_cles(std::string_view texte, std::initializer_list<CleProfil> cles);

}  // namespace thelvane::fse

// Sets the keys in `fichier` and writes it synced (a file that the keys leave unchanged is not
// rewritten). An existing file keeps its permission bits, a new one is 0644 under the mask; a
// link is written where it leads. 1 done; 0 when the file could not be written (left as it was).
int32_t Profil_EcrireSynchronise(const char* fichier,
                                 std::initializer_list<thelvane::fse::CleProfil> cles);
