#pragma once
// Test support of the acknowledgements and the follow-up of attachment batches: the return
// folders of retours_test.h with the attachment directory in the application folder, and one
// sent batch "12345678-ENTSCANORDO-2025121609300000001": dossier 001 with scans 000000011 and
// 000000012, dossier 002 with scan 000000021, each history with its batch (`Dans`), its sending
// time and its grouping (scheme 01, fund 123), each scan taken into the batch ("P-<n>.pd_").
// Dissolutions record the documents written again instead of writing them.
#include <string>
#include <vector>

#include "modele_pj.h"
#include "pieces_jointes_historique.h"
#include "historique_pj.h"
#include "retours_test.h"

namespace thelvane::test {

inline constexpr char kLotPJ[] = "12345678-ENTSCANORDO-2025121609300000001";
inline constexpr char kEnvoiPJ[] = "202512160000";

inline const std::vector<std::string>& pieces_envoyees() {
  static const std::vector<std::string> p{"000000011", "000000012", "000000021"};
  return p;
}

inline std::vector<std::string>& documents_reecrits() {
  static std::vector<std::string> d;
  return d;
}

struct LotPJEnvoye : RacineRetours {
  void SetUp() override {
    RacineRetours::SetUp();
    cache_avant_ = CacheHistoriquePJ_Installer(CacheHistoriquePJ_Remplacer);
    documents_reecrits().clear();
    ecrivain_avant_ = LotPJ_DefinirEcrivainDocument([](const char* n) {
      documents_reecrits().push_back(n);
      return int32_t{0};
    });
    entete_ = thelvane::scor::chemin_entete_lot(kLotPJ);
    ecrire_fichier(entete_, entete("1.2.250.011230001"));
    for (const std::string& n : pieces_envoyees()) {
      ecrire_fichier(thelvane::scor::chemin_historique(n),
                     "[" + n + "]\r\nIdentification=1.2.250.011230001." + n +
                         "\r\nRegroupFSE=1234567800001123\r\nDans=" + kLotPJ + "\r\nEnvoi=" +
                         kEnvoiPJ + "\r\n");
      ecrire_fichier(thelvane::scor::chemin_scan_en_lot(n), "%PDF-1.4 " + n);
    }
  }
  void TearDown() override {
    LotPJ_DefinirEcrivainDocument(ecrivain_avant_);
    CacheHistoriquePJ_Installer(cache_avant_);
    RacineRetours::TearDown();
  }
  // The batch header, its scan links identified "<racine>.<n>".
  static std::string entete(const std::string& racine_id) {
    std::string e =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Entete Nature=\"ENTSCANORDO\">\r\n"
        "<Identification>" + std::string(kLotPJ) + "</Identification>\r\n";
    const char* dossiers[][2] = {{"001", "000000011"}, {"001", "000000012"}};
    e += "<Document>\r\n<Mindex>001</Mindex>\r\n"
         "<Lien>\r\n<Adresse>D-001.pkcs7</Adresse>\r\n</Lien>\r\n";
    int k = 1;
    for (const auto& d : dossiers)
      e += "<Lien>\r\n<Adresse>P-001-00" + std::to_string(k++) +
           ".pkcs7</Adresse>\r\n<Identification>" + racine_id + "." + d[1] +
           "</Identification>\r\n</Lien>\r\n";
    e += "</Document>\r\n<Document>\r\n<Mindex>002</Mindex>\r\n"
         "<Lien>\r\n<Adresse>D-002.pkcs7</Adresse>\r\n</Lien>\r\n"
         "<Lien>\r\n<Adresse>P-002-001.pkcs7</Adresse>\r\n<Identification>" + racine_id +
         ".000000021</Identification>\r\n</Lien>\r\n</Document>\r\n</Entete>";
    return e;
  }
  std::string cle_pj(const std::string& n, const char* nom) {
    return cle(thelvane::scor::chemin_historique(n), n, nom);
  }
  std::string export_pj() {
    char interface[1024];
    Chemin_FichierInterface("PJ.par", interface, sizeof interface);
    return existe(interface) ? lire_fichier(interface) : std::string();
  }
  std::string entete_;
  CacheHistoriquePJ_Fonction cache_avant_ = nullptr;
  EcrivainDocumentPJ ecrivain_avant_ = nullptr;
};

}  // namespace thelvane::test
