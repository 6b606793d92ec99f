// The invoice data file. Writers rebuild the whole file in a memory file and save it scrambled,
// which goes through a temporary file renamed over the old one (0600: it holds the patient's
// card data); the backup is made and put back by rename, so a crash leaves either file whole.
// The invoice number names the file: only a number of digits is taken, so nothing in the zone
// can point the name outside the invoice folder. The block reader walks only inside the
// content: the whole content is checked group by group first, and the walk stops where it
// stops being well formed.
#include "fichier_donnees.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "chemins.h"
#include "cloture_facture.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "ressources.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kGroupeMarqueur = 0;
constexpr int32_t kEnteteCarte = 101;
constexpr int32_t kBeneficiaire = 104;
constexpr uint64_t kTailleMarqueur = 128;
constexpr std::size_t kChiffresNumero = 9;

// The start marker is "«««" and the block's name, the end marker the name and "»»»".
constexpr std::string_view kDebutBloc = "«««"_w1252;
constexpr std::string_view kFinBloc = "»»»"_w1252;

std::string dossier_factures() {
  char dossier[1024] = {};
  Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
  return dossier;
}

// Writes `octets` at the memory file's position; true when all of them went in.
bool ecrire(int32_t m, const uint8_t* octets, uint64_t n) {
  if (n == 0) return true;
  return MemFichier_Ecrire(m, octets, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
}

bool ecrire_bloc(int32_t m, const char* nom, const uint8_t* octets, uint64_t n) {
  const std::string debut = std::string(kDebutBloc) + nom, fin = std::string(nom) + std::string(kFinBloc);
  const bool d = FichierDonnees_EcrireMarqueur(m, debut) > 0;
  const bool c = ecrire(m, octets, n);
  const bool f = FichierDonnees_EcrireMarqueur(m, fin) > 0;
  return d && c && f;
}

// The marker text of a group 0 with exactly one field; false for any other group. The group's
// own extent is known sound (the walk checked it); its field is read within it, since a field's
// length can claim more than the group holds.
bool texte_marqueur(const uint8_t* groupe, std::string& texte) {
  if (KOB_Get_struct_id(groupe) != kGroupeMarqueur || KOB_Get_struct_length(groupe) == 0)
    return false;
  const uint8_t* fin = KOB_Next_struct(groupe);
  const uint8_t* d = nullptr;
  uint64_t n = 0;
  if (KOB_Find_field(kGroupeMarqueur, 1, 1, groupe, static_cast<uint64_t>(fin - groupe), &d, &n) == 0 ||
      d + n != fin)
    return false;
  texte.assign(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n));
  return true;
}

bool commence_par(const std::string& s, std::string_view p) {
  return s.size() > p.size() && s.compare(0, p.size(), p) == 0;
}
bool finit_par(const std::string& s, std::string_view p) {
  return s.size() > p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

std::string FichierDonnees_Chemin(const uint8_t* facture, uint64_t longueur) {
  char numero[kChiffresNumero + 7] = {};
  if (CommandesFacture_Services().Facture_LireNumero(facture, longueur, numero) == 0) return {};
  const std::size_t n = strnlen(numero, sizeof numero);
  if (n != kChiffresNumero) return {};
  for (std::size_t i = 0; i < n; ++i)
    if (numero[i] < '0' || numero[i] > '9') return {};
  const std::string dossier = dossier_factures();
  const std::string nom = std::string("File") + numero + ".kob";
  return dossier.empty() ? nom : dossier + "/" + nom;
}

int64_t FichierDonnees_EcrireMarqueur(int32_t memfichier, std::string_view marqueur) {
  uint8_t groupe[kTailleMarqueur];
  uint64_t utilise = KOB_Init_struct(kGroupeMarqueur, 1, groupe, sizeof groupe);
  utilise += KOB_Replace_field(kGroupeMarqueur, 1, 1, groupe, sizeof groupe, utilise,
                               marqueur.data(), marqueur.size());
  return ecrire(memfichier, groupe, utilise) ? static_cast<int64_t>(utilise) : 0;
}

namespace {

// The data file whose card block the forming in progress wrote, until the invoice is written or
// the forming is taken back.
struct Formation {
  std::string nouveau;
};
Formation& formation() {
  static Formation f;
  return f;
}

}  // namespace

int32_t FichierDonnees_EcrireBlocCarte(int64_t, const uint8_t* facture, uint64_t longueur,
                                       const uint8_t* droits, uint64_t longueur_droits) {
  const int32_t rang = static_cast<int32_t>(GetPrivateProfileInt(
      "Bénéficiaire"_w1252.c_str(), "Rang", 1, Chemin_ProfilPrincipal()));
  // The head groups, then the selected beneficiary's block. A missing occurrence is found at
  // the used length, so the last beneficiary's block runs to the end of the zone.
  std::vector<uint8_t> bloc;
  if (droits != nullptr) {
    const uint64_t tete = KOB_Find_struct(kEnteteCarte, 1, droits, longueur_droits);
    const uint64_t premier = KOB_Find_struct(kBeneficiaire, 1, droits, longueur_droits);
    const uint64_t debut = KOB_Find_struct(kBeneficiaire, rang, droits, longueur_droits);
    const uint64_t fin = KOB_Find_struct(kBeneficiaire, rang + 1, droits, longueur_droits);
    try {
      bloc.reserve(static_cast<std::size_t>(longueur_droits));
      bloc.insert(bloc.end(), droits + tete, droits + tete + KOB_Zone_span(longueur_droits, tete, premier));
      bloc.insert(bloc.end(), droits + debut, droits + debut + KOB_Zone_span(longueur_droits, debut, fin));
    } catch (const std::bad_alloc&) {
      bloc.clear();  // the block is written with its markers and no groups
    }
  }
  if (!RepertoireExiste(dossier_factures().c_str())) return 0;
  const std::string chemin = FichierDonnees_Chemin(facture, longueur);
  if (chemin.empty()) return 0;
  if (FichierExiste(chemin.c_str())) std::rename(chemin.c_str(), (chemin + ".bak").c_str());
  const int32_t m = MemFichier_Creer(chemin.c_str());
  if (m < 0) return 0;
  const bool entier = ecrire_bloc(m, "OB", bloc.data(), bloc.size());
  const bool enregistre = MemFichier_EnregistrerBrouille(m, chemin.c_str()) == 0;
  formation().nouveau = chemin;
  return enregistre && entier ? 1 : 0;
}

int32_t FichierDonnees_EcrireBlocKOB(int64_t, const uint8_t* sortie, uint64_t longueur) {
  if (!RepertoireExiste(dossier_factures().c_str())) return 0;
  const std::string chemin = FichierDonnees_Chemin(ZoneFacture.donnees, ZoneFacture.utilise);
  if (chemin.empty() || !FichierExiste(chemin.c_str())) return 0;
  // The invoice is written: its data file is no longer a forming's to take back.
  if (formation().nouveau == chemin) formation().nouveau.clear();
  const int32_t m = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (m < 0) return 0;
  MemFichier_Positionner(m, MemFichier_Taille(m));
  const bool entier = ecrire_bloc(m, "KOB", sortie, sortie != nullptr ? longueur : 0);
  return MemFichier_EnregistrerBrouille(m, chemin.c_str()) == 0 && entier ? 1 : 0;
}

int32_t FichierDonnees_EcrireBlocZUV(const uint8_t* requete, uint64_t longueur_requete,
                                     const uint8_t* reponse, uint64_t longueur_reponse) {
  if (!RepertoireExiste(dossier_factures().c_str())) return 0;
  const std::string chemin = FichierDonnees_Chemin(requete, longueur_requete);
  if (chemin.empty() || !FichierExiste(chemin.c_str())) return 0;
  const int32_t m = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (m < 0) return 0;
  MemFichier_Positionner(m, MemFichier_Taille(m));
  const std::string debut = std::string(kDebutBloc) + "ZUV", fin = std::string("ZUV") + std::string(kFinBloc);
  const bool d = FichierDonnees_EcrireMarqueur(m, debut) > 0;
  const bool q = ecrire(m, requete, requete != nullptr ? longueur_requete : 0);
  const bool r = ecrire(m, reponse, reponse != nullptr ? longueur_reponse : 0);
  const bool f = FichierDonnees_EcrireMarqueur(m, fin) > 0;
  const bool clair = ModeDebugTest() != 0;
  const int32_t enregistre = clair ? MemFichier_Enregistrer(m, chemin.c_str())
                                   : MemFichier_EnregistrerBrouille(m, chemin.c_str());
  // The plain form keeps the file's bits: the card data stays its owner's alone all the same.
  if (clair) ::chmod(chemin.c_str(), 0600);
  return enregistre == 0 && d && q && r && f ? 1 : 0;
}

int32_t FichierDonnees_Restaurer(int64_t, int64_t, const uint8_t* facture, uint64_t longueur) {
  // No invoice was made: the host's summary goes back to what it was before it.
  Facture_RendreResume();
  const std::string chemin = FichierDonnees_Chemin(facture, longueur);
  if (chemin.empty()) return 0;
  const std::string copie = chemin + ".bak";
  const bool nouveau = formation().nouveau == chemin;
  formation().nouveau.clear();
  if (!FichierExiste(copie.c_str())) {
    // No earlier file of that number: the card block this forming wrote goes with the invoice
    // that failed (never a file an index names: a written invoice keeps its data file).
    const std::string index = chemin.substr(0, chemin.size() - 3) + "hif";
    if (nouveau && !FichierExiste(index.c_str())) ::unlink(chemin.c_str());
    return 0;
  }
  // Renamed over the new file: no moment without a data file of that number.
  return std::rename(copie.c_str(), chemin.c_str()) == 0 ? 1 : 0;
}

const char* Empreinte_EnHexa(const uint8_t* empreinte) {
  static char texte[65];
  static constexpr char kChiffres[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 32; ++i) {
    texte[2 * i] = kChiffres[empreinte[i] >> 4];
    texte[2 * i + 1] = kChiffres[empreinte[i] & 0x0F];
  }
  texte[64] = '\0';
  return texte;
}

std::vector<BlocDonnees> FichierDonnees_LireBlocs(const uint8_t* contenu, uint64_t taille,
                                                  uint64_t* lu) {
  std::vector<BlocDonnees> blocs;
  // The well-formed stretch: every group and field inside it lies inside the content.
  const uint64_t sain =
      contenu == nullptr ? 0
                         : static_cast<uint64_t>(KOB_For_each_struct(
                               contenu, taille, [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; }));
  if (lu != nullptr) *lu = sain;
  BlocDonnees courant;
  bool ouvert = false;    // inside a named block
  bool libres = false;    // unnamed groups gathered in `courant`
  uint64_t p = 0;
  std::string texte;
  while (p < sain) {
    const uint8_t* g = contenu + p;
    const uint64_t suivant = p + static_cast<uint64_t>(KOB_Next_struct(g) - g);
    if (texte_marqueur(g, texte) && !ouvert && commence_par(texte, kDebutBloc)) {
      if (libres) blocs.push_back(courant), libres = false;
      courant = BlocDonnees{texte.substr(kDebutBloc.size()), suivant, 0, false};
      ouvert = true;
    } else if (ouvert && texte_marqueur(g, texte) && finit_par(texte, kFinBloc) &&
               texte.compare(0, texte.size() - kFinBloc.size(), courant.nom) == 0) {
      courant.longueur = p - courant.debut;
      courant.complet = true;
      blocs.push_back(courant);
      ouvert = false;
    } else if (!ouvert && !libres) {
      courant = BlocDonnees{"", p, 0, false};
      libres = true;
    }
    if (libres) courant.longueur = suivant - courant.debut;
    p = suivant;
  }
  if (ouvert) {
    courant.longueur = sain - courant.debut;
    blocs.push_back(courant);
  } else if (libres) {
    blocs.push_back(courant);
  }
  return blocs;
}

bool FichierDonnees_Charger(const std::string& chemin, std::string& contenu) {
  const int32_t m = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (m < 0) return false;
  const int64_t n = MemFichier_Taille(m);
  contenu.assign(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  MemFichier_Positionner(m, 0);
  const bool lu = n <= 0 || MemFichier_Lire(m, contenu.data(), n) == n;
  MemFichier_Fermer(m);
  return lu;
}

void FichierDonnees_Installer() {
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.FichierDonnees_EcrireBlocCarte = FichierDonnees_EcrireBlocCarte;
  s.FichierDonnees_EcrireBlocKOB = FichierDonnees_EcrireBlocKOB;
  s.FichierDonnees_Restaurer = FichierDonnees_Restaurer;
  CommandesFacture_DefinirServices(s);
}
