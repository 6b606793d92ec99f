// libFuzzer harness of the act pricing over an invoice zone as act entry and the act flux leave
// it: the input's first byte gives the room past the zone's used length, the rest is the zone's
// bytes. The tables directory holds a small tariff and rate norm, so that acts reach every
// pricing step. Whatever the bytes, every pricing of the first acts of each act group, their base
// rate and their 100 % rate answer as stated, the tariff-known flag is 0 or 1, and the zone stays
// within its capacity and well formed from its start as far as it was (a malformed tail stays as
// it was).
#include <cstdint>
#include <cstring>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "coquille.h"
#include "prix_unitaire.h"
#include "services_pont.h"
#include "tarifs_conventionnels.h"
#include "zone_groupes.h"

namespace prix_unitaire_fuzz {

using banc_fuzz::exiger;

// The failures' messages answered without a word.
class CoquilleMuette final : public thelvane::coquille::Coquille {
 public:
  int32_t boite_message(int64_t, const char*, const char*, int32_t) override { return 1; }
  void alerte(const char*, const char*, int32_t) override {}
  void champ_panneau(int64_t, int32_t, const char*) override {}
  void etat_panneau(int64_t, int32_t, int32_t, int32_t) override {}
  void montrer_dialogue(uint64_t, const char*, int32_t, int32_t) override {}
  void fermer_dialogue() override {}
  void afficher_application(int32_t) override {}
  void quitter_application() override {}
  void redessiner_fenetre_principale() override {}
};

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }

uint64_t portee(const uint8_t* zone, uint64_t utilise) {
  return static_cast<uint64_t>(KOB_For_each_struct(zone, utilise, bien_forme));
}

void table(const char* nom, const char* lignes) {
  const std::string t = std::string("T\r\nVersion: 1\r\n#DEBUT\r\n") + lignes + "#FIN\r\n";
  banc_fuzz::ecrire(std::string("TablesPrix/") + nom + ".tab", reinterpret_cast<const uint8_t*>(t.data()),
                    t.size());
}

// The tables, written once for the process into a folder of their own.
void installer_tables() {
  static const std::string dossier = [] {
    const std::string d = banc_fuzz::sous_dossier_vide("TablesPrix");
    table("Tarifcv", "C,Tout,01/01/00,31/12/49,2500,300,500\r\nV,Tout,01/01/00,31/12/49,2500,100,100\r\n"
                     "IK,Tout,01/01/00,31/12/49,61,0,0\r\n");
    table("Tarifncv", "C,Tout,01/01/00,31/12/49,1,2,3,4,5,6,7,8,9,10,11,12\r\n");
    table("categspe", "01,GEN\r\nGEN,01-22\r\n");
    table("TableB6", "GEN,V-C,[0;99999],2\r\n");
    table("Table4b", "C,01,70,90\r\n");
    table("Table4", "V,-,-,-,-,-,-,-,-,60,80,-,01/01/00,31/12/49\r\n");
    table("Ghs", "0042,150000,01/01/00,31/12/49\r\n");
    table("TableB1b", "C,1\r\n");
    return d;
  }();
  RepertoireCharge_Definir("Tables", dossier.c_str());
}

void verifier(const ZoneGroupes& z, bool entiere) {
  exiger(ZoneFacture.donnees == z.donnees && ZoneFacture.capacite == z.capacite);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  if (entiere) exiger(portee(ZoneFacture.donnees, ZoneFacture.utilise) == ZoneFacture.utilise);
  exiger(Tarif_EstConnu() == 0 || Tarif_EstConnu() == 1);
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  installer_tables();
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  static CoquilleMuette muette;
  thelvane::coquille::Coquille* coquille_avant = thelvane::coquille::installer(&muette);
  const ServicesPrixUnitaire services_avant =
      PrixUnitaire_DefinirServices(PrixUnitaire_ServicesApplication());

  const uint64_t utilise = taille - 1;
  std::vector<uint8_t> tampon(utilise + entree[0] % 128, 0);
  if (utilise != 0) std::memcpy(tampon.data(), entree + 1, utilise);
  const ZoneGroupes z{tampon.data(), tampon.size(), utilise, 0};
  const bool entiere = portee(z.donnees, z.utilise) == utilise;
  const ZoneGroupes garde = ZoneFacture;
  ZoneFacture = z;

  for (const int32_t groupe : {1610, 1620, 1630}) {
    for (int32_t o = 1; o <= 3 && KOB_Struct_exists(groupe, o, ZoneFacture.donnees,
                                                    ZoneFacture.utilise) != 0;
         ++o) {
      // The pricing date is the act's own or the invoice's latest.
      exiger(Acte_DateTarif(groupe, o) >= Acte_LireDate(groupe, o));
      Tarif_MarquerConnu();
      if (groupe == 1610)
        exiger(Acte_CalculerPrixUnitaire(0, o) == 0);
      else
        exiger(Indemnite_CalculerPrixUnitaire(0, groupe, o) == 0);
      verifier(z, entiere);
      Acte_TauxBase(0, groupe, o);
      verifier(z, entiere);
      const int16_t cent = Acte_TauxCentPourCent(groupe, o);
      exiger(cent == 0 || cent == 1);
      verifier(z, entiere);
    }
  }

  ZoneFacture = garde;
  Tarif_MarquerConnu();
  PrixUnitaire_DefinirServices(services_avant);
  thelvane::coquille::installer(coquille_avant);
  Pont_DefinirServices(pont_avant);
}

}  // namespace prix_unitaire_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prix_unitaire_fuzz::exercer(data, size);
  return 0;
}
#endif
