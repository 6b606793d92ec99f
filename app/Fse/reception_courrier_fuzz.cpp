// libFuzzer harness of the mail reader of the reception: the same bytes read as a received
// mail (headers, sender, each of its first parts, the non-delivery notice) and as the
// Content-Type and Content-Disposition values whose name parameters are looked for. Whatever
// the bytes: every text output is terminated within its buffer, the part count is never
// negative for a writable part file, a part file holds at most the mail's size, a notice adds
// at most one subject to Avis, and a name found has the length answered.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "dossier_application.h"
#include "profils.h"
#include "reception_courrier.h"

namespace reception_courrier_fuzz {

using banc_fuzz::exiger;

const std::string& dossier() {
  static const std::string d = [] {
    const std::string a = banc_fuzz::sous_dossier_vide("application");
    Chemin_DefinirDossierApplicationPourTests(a.c_str());
    Ini_ReinitialiserPourTests();
    return banc_fuzz::sous_dossier_vide("reception");
  }();
  return d;
}

bool termine(const char* t, std::size_t taille) { return ::strnlen(t, taille) < taille; }

std::size_t taille_fichier(const std::string& chemin) {
  struct stat st{};
  return ::stat(chemin.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string& d = dossier();
  const std::string mail = banc_fuzz::ecrire("reception/R00001.txt", entree, taille);

  char sujet[kTailleEnteteMail], a[kTailleEnteteMail], de[kTailleEnteteMail];
  std::memset(sujet, 'x', sizeof sujet);
  std::memset(a, 'x', sizeof a);
  std::memset(de, 'x', sizeof de);
  sujet[0] = a[0] = de[0] = '\0';
  exiger(Mail_LireEntetes(mail.c_str(), sujet, a, de) == 1);
  exiger(termine(sujet, sizeof sujet) && termine(a, sizeof a) && termine(de, sizeof de));
  char expediteur[64] = {};
  Mail_LireExpediteur(mail.c_str(), expediteur, sizeof expediteur);
  exiger(termine(expediteur, sizeof expediteur));

  const std::string partie = d + "/File0001.txt";
  int32_t decrites = 0;
  for (int32_t n = 0; n <= 3; ++n) {
    char t[kTailleEnteteMail], ds[kTailleEnteteMail], di[kTailleEnteteMail];
    decrites = Mail_ExtrairePartie(mail.c_str(), n, t, ds, di, partie.c_str());
    exiger(decrites >= 0);
    exiger(termine(t, sizeof t) && termine(ds, sizeof ds) && termine(di, sizeof di));
    exiger(taille_fichier(partie) <= taille);
    char nom[80];
    const int32_t ln = Mime_LireParametreName(t, nom, sizeof nom);
    exiger(ln == 0 || (ln > 0 && static_cast<std::size_t>(ln) == std::strlen(nom)));
    const int32_t lf = Mime_LireParametreFilename(di, nom, sizeof nom);
    exiger(lf == 0 || (lf > 0 && static_cast<std::size_t>(lf) == std::strlen(nom)));
  }

  // The raw bytes as a header value (cut at the first NUL).
  std::string valeur(reinterpret_cast<const char*>(entree), std::min<std::size_t>(taille, 512));
  char nom[32];
  const int32_t ln = Mime_LireParametreName(valeur.c_str(), nom, sizeof nom);
  exiger(ln >= 0 && ln < static_cast<int32_t>(sizeof nom));

  const std::string avis = d + "/Avis";
  ::unlink(avis.c_str());
  Ini_ReinitialiserPourTests();
  const int32_t notice = Mail_DetecterNonReception(0, d.c_str(), "R00001.txt", sujet);
  exiger(notice == 0 || notice == 1);
  const std::string liste = Ini_LireCle("MailError", "Subject", "", avis.c_str(), 4096);
  exiger(notice == 1 ? (!liste.empty() && liste.size() <= 127) : liste.empty());
  Ini_ReinitialiserPourTests();
}

}  // namespace reception_courrier_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  reception_courrier_fuzz::exercer(data, size);
  return 0;
}
#endif
