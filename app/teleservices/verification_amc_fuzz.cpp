// libFuzzer harness of the complementary insurers' signed answers: the input is an answer as the
// server sends it (ReponseIdb or ReponseClc), decoded as the exchange decodes it, its flux file
// written from the answer text, then checked. The harness trusts the certificate the answer
// carries (it becomes AMCchain.pem), so that inputs reach the digests and the signature.
//  - the check answers, whatever the bytes (no crash, no exception out);
//  - an answer passes only with every line of its checks "OK" (or "cohérent") and none "KO";
//  - the identifier the answer must carry is the one sent: another one never passes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "chemins.h"
#include "cp1252.h"
#include "decodeur_reponse.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "verification_amc.h"

namespace verification_amc_fuzz {

using banc_fuzz::exiger;
using namespace thelvane::cp1252;

constexpr int64_t kFenetre = 5;
// The identifier of the request the seeds answer (their IdDemande/IdDemandeClc, '_' aside).
constexpr const char* kIdEnvoye = "4f2a9c1e-7b3d-4e55-9a10-2c6d8e0f1a22";

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string texte_fenetre() {
  std::string s;
  const int32_t n = Fen_NombreLignes(kFenetre);
  static std::string ligne(1 << 16, '\0');
  for (int32_t i = 0; i < n; ++i) {
    if (Fen_LireLigne(kFenetre, i, ligne.data(), static_cast<int64_t>(ligne.size())) != 0) continue;
    s += ligne.c_str();
    s += '\n';
  }
  return s;
}

// The harness's own application folder, set again at each input (tests that run it among others
// may have moved it), its certificates folder, and the identifier sent.
void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const char* p = Chemin_ProfilPrincipal();
  const std::string certificats = banc_fuzz::sous_dossier_vide("Certificats");
  WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats", certificats.c_str(), p);
  WritePrivateProfileString("Standard", "HL7Id", kIdEnvoye, p);
  WritePrivateProfileString("SELAMC", "Ignore", nullptr, p);
}

// The certificate the decoder saved, as the trust anchor (PEM: its DER bytes in base64 lines).
void faire_confiance_au_certificat() {
  const std::string der = lire(Chemin_FichierInterfaceTexte("CertAMC.der"));
  std::string b64(der.size() / 3 * 4 + 8, '\0');
  Base64_Encoder(b64.data(), der.data(), der.size());
  b64.resize(std::strlen(b64.c_str()));
  std::string texte = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) texte += b64.substr(i, 64) + "\n";
  texte += "-----END CERTIFICATE-----\n";
  banc_fuzz::ecrire("Certificats/AMCchain.pem", reinterpret_cast<const uint8_t*>(texte.data()),
                    texte.size());
}

// True when the answer passed its checks.
bool exercer(const uint8_t* octets, size_t taille) {
  preparer();
  const std::string_view entree(reinterpret_cast<const char*>(octets), taille);
  const bool clc = entree.find("ReponseClc") != std::string_view::npos;
  const ControleReponseAMC c = clc ? ControleReponseAMC{"CLC", "ReponseClc", false}
                                   : ControleReponseAMC{"IDB", "ReponseIdb", true};
  // The files of an earlier input must not stand in for this one's.
  for (const char* f : {"ReponseIdb_recue.xml", "ReponseClc_recue.xml", "CertAMC.der",
                        "servercrl.crl"})
    std::remove(Chemin_FichierInterfaceTexte(f).c_str());
  Fen_Vider(kFenetre);
  Teleservice_DecoderTexte(kFenetre, entree.data(), entree.size(), DECODEUR_TELESERVICES, "reponse.xml");
  const std::string t = texte_fenetre();
  const std::size_t section = t.find("\n[");
  const std::string flux = section == std::string::npos ? "" : t.substr(section + 1);
  // The flux file where the check reads it: the interface folder, which a harness run before
  // this one in the same process may have moved.
  std::ofstream(Chemin_FichierInterfaceTexte(("Actes_" + std::string(c.section) + ".par").c_str()),
                std::ios::binary | std::ios::trunc)
      << flux;
  faire_confiance_au_certificat();

  Fen_Vider(kFenetre);
  const bool applique = ReponseAMC_Controler(kFenetre, c);
  const std::string lignes = texte_fenetre();
  if (applique) {
    exiger(lignes.find(" KO") == std::string::npos);
    exiger(lignes.find("Incohérence"_w1252.c_str()) == std::string::npos);
    exiger(lignes.find("Erreur") == std::string::npos);
    exiger(lignes.find("(SignedInfo) OK") != std::string::npos);
    exiger(lignes.find("Hach " + std::string(c.nom) + " OK") != std::string::npos);
  }
  // Another identifier sent: the same answer never passes.
  WritePrivateProfileString("Standard", "HL7Id", "autre-identifiant", Chemin_ProfilPrincipal());
  Fen_Vider(kFenetre);
  exiger(!ReponseAMC_Controler(kFenetre, c));
  return applique;
}

}  // namespace verification_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fenetre = (Fen_Ouvrir(verification_amc_fuzz::kFenetre), true);
  (void)fenetre;
  if (size > 256 * 1024) return 0;
  verification_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
