// libFuzzer harness of the shared-record answer text as the requests read it: the report
// formatting of its "key = value" lines and the choice of the retrieved documents to open.
// "{I}" in the input stands for the interface folder, which holds the regular file "doc.pdf",
// the link "lien.pdf" and the folder "sous".
//  - the formatting writes at most one line break per line of the answer (no table here: every
//    line of two fields or more shows as "\n<key> : <value>");
//  - every document chosen is a regular file named directly in the interface folder, never a
//    link, a folder or a path elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "requete_dmp.h"

namespace requete_dmp_fuzz {

using banc_fuzz::exiger;

std::string preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const std::string interface = banc_fuzz::sous_dossier_vide("Interf");
  const char* p = Chemin_ProfilPrincipal();
  if (Ini_LireCle(Ini_SectionRepertoires(), "Interface", "", p) != interface) {
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", interface.c_str(), p);
    Ini_ViderSiModifie(p);
  }
  banc_fuzz::ecrire("Interf/doc.pdf", reinterpret_cast<const uint8_t*>("%PDF"), 4);
  const std::string lien = interface + "/lien.pdf";
  if (::access(lien.c_str(), F_OK) != 0) ::symlink((interface + "/doc.pdf").c_str(), lien.c_str());
  banc_fuzz::sous_dossier_vide("Interf/sous");
  return interface;
}

void exercer(const uint8_t* octets, size_t taille) {
  const std::string interface = preparer();
  std::string texte(reinterpret_cast<const char*>(octets), taille);
  for (std::size_t p = texte.find("{I}"); p != std::string::npos; p = texte.find("{I}", p)) {
    texte.replace(p, 3, interface);
    p += interface.size();
  }

  const std::string forme = DMP_MiseEnForme(texte);
  exiger(std::count(forme.begin(), forme.end(), '\n') <=
         std::count(texte.begin(), texte.end(), '\n') + 1);

  for (const std::string& d : DMP_DocumentsRecus(texte)) {
    exiger(d.rfind(interface + "/", 0) == 0);
    const std::string nom = d.substr(interface.size() + 1);
    exiger(!nom.empty() && nom.find('/') == std::string::npos);
    struct stat st {};
    exiger(::lstat(d.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  }
}

}  // namespace requete_dmp_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  requete_dmp_fuzz::exercer(data, size);
  return 0;
}
#endif
