/*
 * Builds the registry of zone descriptions from what a reader supplies, then finds a root
 * description by its identifier. Groups are loaded first; each root is then built as a tree whose
 * leaves point to those shared groups, while a nested super-group is built anew for each use and
 * belongs to its parent. Roots stay in the order read, and bornes_ cuts them into one range per
 * family for a binary search, so the source must give them family by family, sorted by name within
 * each. A failure during loading empties the whole registry.
 */
#include "interface_descriptions.h"

#include <cstring>
#include <new>
#include <string>

#include "cp1252.h"
#include "lecture_donnees.h"
#include "liaison_vod.h"
#include "statuts_vod.h"
#include "systeme.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

// Super-groups built for one registry, nested ones counted once per use: far above what the
// descriptions of the interface need, low enough that data sharing a description between many
// parents over many levels cannot take the memory.
constexpr uint32_t MAX_SUPER_GROUPES_CONSTRUITS = 65535;
// Stands for an absent position in a child's description, so 65535 cannot serve as a real
// position.
constexpr uint16_t AUCUNE_POSITION = 0xFFFF;

// Clamps instead of truncating: -3 gives 0 and 70000 gives 65535, where a plain cast would turn
// 70000 into 4464, a plausible but wrong bound.
uint16_t court(const Nombre& n) {
  const int64_t v = n.lireValeur();
  return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
}

// Letters for the traces only. They match the ones Interface::ajouterChamp reads, except that BRUT
// is read as 'I' and shown as '*'.
char lettreFormat(Champ::Format f) {
  switch (f) {
    case Champ::ALPHANUMERIQUE: return 'A';
    case Champ::NUMERIQUE: return 'N';
    case Champ::DATE: return 'D';
    case Champ::TEXTE_LIBRE: return 'E';
    case Champ::BRUT: return '*';
  }
  return '?';
}

// The names are indexed by the value of the type, so their order must follow the enumerators of
// Champ::Type; a type added there needs its name here and a higher limit in the test below.
const char* nomType(Champ::Type t) {
  static const char* const noms[] = {"Code",   "Texte",       "Booleen",
                                     "Date",   "Nombre",      "Montant",
                                     "Coefficient", "Coefficient (taux)", "(aucun type)"};
  // Unsigned, so that a negative value becomes a large one and falls under the single upper test.
  const auto i = static_cast<uint32_t>(t);
  return i < 9 ? noms[i] : "(type inconnu)";
}

// Module of each family's lookup traces.
constexpr int MOD_FAMILLE[6] = {0, MOD_CONSULTATION, MOD_MODIFICATION, MOD_MODIFICATION,
                                   MOD_REGLES, MOD_REGLES};
// Families are numbered from 1, so entry 0 is a filler. The name completes the method's name in
// the traces: family 5 shows as lireSuperGroupeRegle.
constexpr const char* NOM_FAMILLE[6] = {"", "Consulter", "Modifier", "Annuler", "Controler", "Regle"};

}  // namespace

// ---- Champ ----

uint16_t Champ::initialiser(Format format, Type type, uint16_t minimum, uint16_t maximum,
                            const ListeCodes& valeurs) {
  format_ = format;
  type_ = type;
  minimum_ = minimum;
  maximum_ = maximum;
  valeurs_ = valeurs;
  // Asks the field's own list, after the assignment, whether it is usable. The other members are
  // already set by then, so a failed field must not be counted by its group.
  return valeurs_.ok() ? 0 : VOD_ERR_MEMOIRE_DESCRIPTION;
}

// Traces the field on one line; an alphanumeric code of length bounds 1 and 1 allowing O and N
// reads "A 1 - 1 [ O N ] --> Code". The brackets are left out when the list is empty.
void Champ::dump() const {
  std::string liste;
  if (valeurs_.lireNombreElements() > 0) {
    liste = "[ ";
    for (uint16_t i = 0; i < valeurs_.lireNombreElements(); ++i) {
      liste += valeurs_[i].lireValeur();
      liste += ' ';
    }
    liste += "] ";
  }
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "  %c %u - %u %s--> %s", lettreFormat(format_),
         unsigned{minimum_}, unsigned{maximum_}, liste.c_str(), nomType(type_));
}

// ---- Groupe ----

Groupe::Groupe(uint16_t identifiantGroupe, uint16_t capacite)
    : numero_(identifiantGroupe), capacite_(capacite),
      champs_(capacite == 0 ? nullptr : new (std::nothrow) Champ[capacite]) {
  // Reached even when the allocation of the fields failed, since it does not throw; the
  // constructor has no status to return, so creerGroupe must ask ok() before using the group.
  tracer1252(MOD_CONTROLES, NIVEAU_DETAIL, "Création du groupe %u."_w1252.c_str(), unsigned{numero_});
}

Groupe::~Groupe() {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Destruction du groupe %u.", unsigned{numero_});
}

uint16_t Groupe::ajouterChamp(Champ::Format format, Champ::Type type, uint16_t minimum,
                              uint16_t maximum, const ListeCodes& valeurs) {
  // The second test covers a group whose allocation failed: its capacity is still positive, but
  // there is no array to write to.
  if (nombre_ >= capacite_ || champs_ == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR,
           "Groupe::ajouterChamp : ERREUR: Nombre max de champs (%u) atteint pour le groupe %u.",
           unsigned{capacite_}, unsigned{numero_});
    return VOD_ERR_NON_PREVU;
  }
  const uint16_t statut = champs_[nombre_].initialiser(format, type, minimum, maximum, valeurs);
  // A field that failed stays out of the count, so loops over the group never reach it.
  if (statut == 0) ++nombre_;
  return statut;
}

// Returns a status, always 0, so that OccurrenceGroupe::dump can pass back the result of either
// kind of child alike.
uint16_t Groupe::dump() const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Groupe %u", unsigned{numero_});
  for (uint16_t i = 0; i < nombre_; ++i) champs_[i].dump();
  return 0;
}

// ---- OccurrenceGroupe ----

OccurrenceGroupe::~OccurrenceGroupe() { delete superGroupe_; }

// The group is only borrowed: it belongs to the registry's table, and several parents may point to
// the same one.
void OccurrenceGroupe::initialiser(const Groupe* groupe, uint16_t minimum, uint16_t maximum) {
  groupe_ = groupe;
  minimum_ = minimum;
  maximum_ = maximum;
}

// Takes ownership, as the destructor deletes this pointer. An earlier pointer would be overwritten
// without being freed, so an occurrence is to be filled once; ajouterFils keeps to this by moving
// to a new slot each time.
void OccurrenceGroupe::initialiser(SuperGroupe* superGroupe, uint16_t minimum, uint16_t maximum) {
  superGroupe_ = superGroupe;
  minimum_ = minimum;
  maximum_ = maximum;
}

// Gives the number of the first group that this occurrence can begin with, by following first
// children down to a group. A super-group whose first child is a super-group starting with group
// 3100 gives 3100; an empty one met on the way gives 0.
uint16_t OccurrenceGroupe::lireIdentifiantAttendu() const {
  const OccurrenceGroupe* o = this;
  // Ends because each nested super-group is a separate object built to a limited depth, so the
  // descent cannot come back to a node.
  while (o->groupe_ == nullptr) {
    if (o->superGroupe_ == nullptr || o->superGroupe_->lireNombreFils() == 0) return 0;
    o = &o->superGroupe_->lireFils(0);
  }
  return o->groupe_->lireNumero();
}

uint16_t OccurrenceGroupe::dump() const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "[%u - %u]", unsigned{minimum_}, unsigned{maximum_});
  if (groupe_ != nullptr) return groupe_->dump();
  if (superGroupe_ != nullptr) return superGroupe_->dump();
  return 0;
}

// ---- SuperGroupe ----

SuperGroupe::SuperGroupe(uint16_t numeroDescription, const char* nom, uint16_t capacite)
    : numero_(numeroDescription), capacite_(capacite),
      fils_(capacite == 0 ? nullptr : new (std::nothrow) OccurrenceGroupe[capacite]) {
  // A null name is treated as an empty one, so strlen and the copy below have a valid string.
  const char* n = nom == nullptr ? "" : nom;
  const std::size_t longueur = std::strlen(n);
  nom_.reset(new (std::nothrow) char[longueur + 1]);
  // Copies the terminator too. The registry needs its own copy because the name comes from a local
  // Texte of the building method, which is gone once that method returns.
  if (nom_ != nullptr) std::memcpy(nom_.get(), n, longueur + 1);
  tracer1252(MOD_CONTROLES, NIVEAU_DETAIL, "Création du super-groupe %s."_w1252.c_str(),
             nom_ != nullptr ? nom_.get() : "");
}

SuperGroupe::~SuperGroupe() {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Destruction du super-groupe %s.",
         nom_ != nullptr ? nom_.get() : "");
}

// The group must not be null, as its number is traced after the insertion, and it must outlive
// this super-group, which keeps only the pointer.
uint16_t SuperGroupe::ajouterFils(const Groupe* groupe, uint16_t minimum, uint16_t maximum) {
  if (nombre_ >= capacite_ || fils_ == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR,
           "SuperGroupe::ajouterFils : ERREUR: Nombre max de fils (%u) atteint pour le super-groupe %s.",
           unsigned{capacite_}, lireNom());
    return VOD_ERR_NON_PREVU;
  }
  fils_[nombre_++].initialiser(groupe, minimum, maximum);
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Ajout du groupe %u au super-groupe %s.",
         unsigned{groupe->lireNumero()}, lireNom());
  return 0;
}

// Ownership of the child passes to this object only when 0 is returned. On a full table the caller
// still owns it, which is what ajouterSuperGroupe counts on when it releases its pointer after
// success.
uint16_t SuperGroupe::ajouterFils(SuperGroupe* superGroupe, uint16_t minimum, uint16_t maximum) {
  if (nombre_ >= capacite_ || fils_ == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR,
           "SuperGroupe::ajouterFils : ERREUR: Nombre max de fils (%u) atteint pour le super-groupe %s.",
           unsigned{capacite_}, lireNom());
    return VOD_ERR_NON_PREVU;
  }
  fils_[nombre_++].initialiser(superGroupe, minimum, maximum);
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Ajout du super-groupe %s au super-groupe %s.",
         superGroupe->lireNom(), lireNom());
  return 0;
}

// Walks the tree depth first and stops at the first child that returns an error; the closing brace
// is traced in either case, so the output stays balanced.
uint16_t SuperGroupe::dump() const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "SuperGroupe %s {", lireNom());
  uint16_t statut = 0;
  for (uint16_t i = 0; i < nombre_ && statut == 0; ++i) statut = fils_[i].dump();
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "}");
  return statut;
}

// ---- Interface ----

Interface::~Interface() {
  if (estInitialise()) liberer();
}

void Interface::liberer() {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::liberer >> IN");
  // The trees go before the groups because their leaves hold plain pointers into the group table.
  racines_.reset();
  nombreRacines_ = 0;
  groupes_.reset();
  nombreGroupes_ = 0;
  nombreSuperGroupes_ = 0;
  // The bounds must return to zero: a new load sets only those of the families it meets, and an
  // old bound would survive for a family that has lost its roots.
  for (uint16_t& b : bornes_) b = 0;
  superGroupesConstruits_ = 0;
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::liberer << OUT");
}

// Loads or reloads the registry. Groups come before super-groups because children of the trees are
// resolved at once to pointers into the group table, which must not be reallocated afterwards.
uint16_t Interface::initialiser(LectureDonnees& lecteur) {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::initialiser >> IN");
  if (estInitialise()) liberer();
  uint16_t statut = initialiserGroupes(lecteur);
  if (statut == 0) statut = initialiserSuperGroupes(lecteur);
  // With ten roots in family 1, none in family 2 and three in family 3, the bounds read 10, 0, 13
  // and become 10, 10, 13. Family 2 then covers 10 to 9, which the search takes as empty.
  if (statut == 0) {
    // A family without any root keeps the range of the one before: empty, never the roots of
    // the families before it.
    for (int k = 1; k <= 5; ++k)
      if (bornes_[k] < bornes_[k - 1]) bornes_[k] = bornes_[k - 1];
  }
  // Drops whatever was built before the failure, so a partly loaded registry is not left for the
  // lookups.
  if (statut != 0) liberer();
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::initialiser << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t Interface::initialiserGroupes(LectureDonnees& lecteur) {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::initialiserGroupes >> IN");
  uint16_t nombre = 0;
  uint16_t statut = lecteur.rechercherNombreGroupes(nombre);
  if (statut == 0) {
    // At least one slot is allocated, even for a count of zero, while nombreGroupes_ keeps the
    // true count that bounds the loop and later position checks.
    groupes_.reset(new (std::nothrow) std::unique_ptr<Groupe>[nombre == 0 ? 1 : nombre]);
    if (groupes_ == nullptr) statut = VOD_ERR_MEMOIRE_DESCRIPTION;
    else nombreGroupes_ = nombre;
  }
  for (uint16_t i = 0; statut == 0 && i < nombreGroupes_; ++i) statut = creerGroupe(lecteur, i);
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL,
         "Interface::initialiserGroupes << OUT : %d groupes, cr = 0x%04X", int{nombreGroupes_}, statut);
  return statut;
}

uint16_t Interface::initialiserSuperGroupes(LectureDonnees& lecteur) {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::initialiserSuperGroupes >> IN");
  uint16_t nombre = 0;
  uint16_t statut = lecteur.rechercherNombreSuperGroupes(nombre);
  if (statut == 0) {
    // Sized for all super-groups, which is an upper bound on the roots. Nested ones take no slot,
    // so the end of the array may stay null and nombreRacines_ is the limit to use when reading.
    racines_.reset(new (std::nothrow) std::unique_ptr<SuperGroupe>[nombre == 0 ? 1 : nombre]);
    if (racines_ == nullptr) statut = VOD_ERR_MEMOIRE_DESCRIPTION;
    else nombreSuperGroupes_ = nombre;
  }
  nombreRacines_ = 0;
  for (uint16_t i = 0; statut == 0 && i < nombreSuperGroupes_; ++i)
    statut = creerSuperGroupeRacine(lecteur, i);
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL,
         "Interface::initialiserSuperGroupes << OUT : %d super-groupes, cr = 0x%04X",
         int{nombreRacines_}, statut);
  return statut;
}

uint16_t Interface::creerGroupe(LectureDonnees& lecteur, uint16_t position) {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::creerGroupe >> IN");
  Nombre numero;
  uint16_t nombreChamps = 0;
  uint16_t statut = lecteur.rechercherDescriptifGroupe(position, numero, nombreChamps);
  if (statut == 0) {
    // The capacity is the announced number of fields, the same count that drives the loop below,
    // so a group that was allocated has room for each of them.
    groupes_[position].reset(new (std::nothrow) Groupe(court(numero), nombreChamps));
    // Two allocations can fail, the group itself and its array of fields; the second shows only
    // through ok().
    if (groupes_[position] == nullptr || !groupes_[position]->ok()) {
      tracer1252(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Création nouveau groupe"_w1252.c_str());
      statut = VOD_ERR_MEMOIRE_DESCRIPTION;
    }
  }
  for (uint16_t c = 0; statut == 0 && c < nombreChamps; ++c) statut = ajouterChamp(lecteur, position, c);
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::creerGroupe << OUT : identifiant = %d, cr = 0x%04X",
         static_cast<int>(numero.lireValeur()), statut);
  return statut;
}

uint16_t Interface::ajouterChamp(LectureDonnees& lecteur, uint16_t groupe, uint16_t champ) {
  Code format, type;
  Nombre minimum, maximum;
  ListeCodes valeurs;
  uint16_t statut = lecteur.rechercherDescriptifChamp(groupe, champ, format, type, minimum, maximum, valeurs);
  if (statut != 0) return statut;
  Champ::Format f;
  // Only the first character decides. An unknown letter stops the load with a description error,
  // since no field could be checked against it.
  switch (format[0]) {
    case 'A': f = Champ::ALPHANUMERIQUE; break;
    case 'N': f = Champ::NUMERIQUE; break;
    case 'D': f = Champ::DATE; break;
    case 'E': f = Champ::TEXTE_LIBRE; break;
    case 'I': f = Champ::BRUT; break;
    default:
      tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Format de champ (%s) inconnu.", format.lireValeur());
      return VOD_ERR_DESCRIPTION;
  }
  Champ::Type t;
  // The letters are independent of the format's: 'A' means alphanumeric there but no type here,
  // and 'D' gives Champ::DATE there but Champ::TYPE_DATE here.
  switch (type[0]) {
    case 'C': t = Champ::CODE; break;
    case 'T': t = Champ::TEXTE; break;
    case 'B': t = Champ::BOOLEEN; break;
    case 'D': t = Champ::TYPE_DATE; break;
    case 'N': t = Champ::NOMBRE; break;
    case 'M': t = Champ::MONTANT; break;
    case 'F': t = Champ::COEFFICIENT; break;
    case 'X': t = Champ::TAUX; break;
    case 'A': t = Champ::AUCUN; break;
    default:
      tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Type de champ (%s) inconnu.", type.lireValeur());
      return VOD_ERR_DESCRIPTION;
  }
  return groupes_[groupe]->ajouterChamp(f, t, court(minimum), court(maximum), valeurs);
}

// Builds one root with its whole tree and extends the range of its family. The description's
// position in the source and its place in racines_ differ as soon as a nested super-group has been
// skipped.
uint16_t Interface::creerSuperGroupeRacine(LectureDonnees& lecteur, uint16_t position) {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::creerSuperGroupeRacine >> IN");
  Nombre numero;
  Texte nom;
  Code codeFonction;
  uint16_t nombreFils = 0;
  uint16_t statut = lecteur.rechercherDescriptifSuperGroupe(position, numero, nom, codeFonction, nombreFils);
  if (statut == 0 && codeFonction.lireValeur()[0] == '\0') {
    tracer1252(MOD_INITIALISATION, NIVEAU_DETAIL,
               "Ce super-groupe n'est pas une racine ; il est ignoré."_w1252.c_str());
    // The status is 0 here: a description without a function code is not an error, and it gets
    // built where a root's tree refers to it.
    return statut;
  }
  if (statut == 0) {
    std::unique_ptr<SuperGroupe> racine(new (std::nothrow) SuperGroupe(court(numero), nom.lireValeur(), nombreFils));
    if (racine == nullptr || !racine->ok()) {
      tracer1252(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Création nouveau super-groupe"_w1252.c_str());
      statut = VOD_ERR_MEMOIRE_DESCRIPTION;
    } else {
      // Direct children of a root are at depth 1; ajouterSuperGroupe compares this depth with the
      // number of descriptions to detect a cycle.
      for (uint16_t f = 0; statut == 0 && f < nombreFils; ++f)
        statut = ajouterFils(lecteur, position, f, *racine, 1);
    }
    // The root is stored even when one of its children failed; the status still goes up, and
    // initialiser then frees everything.
    if (racine != nullptr) racines_[nombreRacines_++] = std::move(racine);
    // Each bound is the position just after the family's last root so far. If positions 0 to 2
    // have code 1, bornes_[1] ends at 3, and a following root with code 2 sets bornes_[2] to 4.
    // Roots of one family must therefore be contiguous, with the families in rising order.
    switch (codeFonction[0]) {
      case '1': bornes_[1] = nombreRacines_; break;
      case '2': bornes_[2] = nombreRacines_; break;
      case '3': bornes_[3] = nombreRacines_; break;
      case '4': bornes_[4] = nombreRacines_; break;
      case '5': bornes_[5] = nombreRacines_; break;
      // No bound is kept for this code: its root is found at bornes_[5], right after the roots of
      // family 5.
      case '6': break;
      default:
        tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Code fonction (%s) inconnu",
               codeFonction.lireValeur());
    }
  }
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL,
         "Interface::creerSuperGroupeRacine << OUT : numero = %d, nom = %s, cr = 0x%04X",
         static_cast<int>(numero.lireValeur()), nom.lireValeur(), statut);
  return statut;
}

// Reads one child of a description and attaches it to the parent being built. With
// ajouterSuperGroupe it forms the recursion that unfolds a tree: a group ends a branch, a
// super-group calls back here for its own children.
uint16_t Interface::ajouterFils(LectureDonnees& lecteur, uint16_t superGroupe, uint16_t fils,
                                SuperGroupe& parent, unsigned profondeur) {
  uint16_t positionSuperGroupe = AUCUNE_POSITION, positionGroupe = AUCUNE_POSITION;
  Nombre minimum, maximum;
  uint16_t statut = lecteur.rechercherDescriptifFils(superGroupe, fils, positionSuperGroupe,
                                                     positionGroupe, minimum, maximum);
  if (statut != 0) return statut;
  // The group position is looked at first, so it wins when both are given; a child with neither is
  // a description error.
  if (positionGroupe == AUCUNE_POSITION) {
    if (positionSuperGroupe != AUCUNE_POSITION)
      return ajouterSuperGroupe(lecteur, positionSuperGroupe, parent, court(minimum), court(maximum),
                                profondeur);
    tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Type de fils inconnu");
    return VOD_ERR_DESCRIPTION;
  }
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::ajouterGroupe >> IN");
  // The position comes from the data and indexes groupes_ directly below, so it must be under the
  // count: with 40 groups, 39 is the last accepted.
  if (positionGroupe >= nombreGroupes_) {
    tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Position de groupe (%hu) hors limite",
           positionGroupe);
    statut = VOD_ERR_DESCRIPTION;
  } else {
    statut = parent.ajouterFils(groupes_[positionGroupe].get(), court(minimum), court(maximum));
    tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "groupe %hu", groupes_[positionGroupe]->lireNumero());
  }
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::ajouterGroupe << OUT : cr = 0x%04X", statut);
  return statut;
}

// Builds a fresh copy of the nested description at this place in the tree, even if another parent
// already uses it, so that each parent can own its children. The depth rises by one per level:
// with three super-groups described, a fourth level is refused.
uint16_t Interface::ajouterSuperGroupe(LectureDonnees& lecteur, uint16_t position, SuperGroupe& parent,
                                       uint16_t minimum, uint16_t maximum, unsigned profondeur) {
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::ajouterSuperGroupe >> IN");
  Nombre numero;
  Texte nom;
  Code codeFonction;
  uint16_t nombreFils = 0;
  uint16_t statut = lecteur.rechercherDescriptifSuperGroupe(position, numero, nom, codeFonction, nombreFils);
  // A description with a function code is a root and may not also serve as a child.
  if (statut == 0 && codeFonction.lireValeur()[0] != '\0') {
    tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Super-groupe fils avec code fonction (%s)",
           codeFonction.lireValeur());
    statut = VOD_ERR_DESCRIPTION;
  }
  // A chain of nested descriptions longer than their number goes through one of them twice:
  // the description contains itself.
  if (statut == 0 && profondeur > nombreSuperGroupes_) {
    tracer(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Super-groupe %s contenu dans lui-meme",
           nom.lireValeur());
    statut = VOD_ERR_DESCRIPTION;
  }
  // The count runs over the whole registry and includes only descriptions that passed the checks
  // above. The depth limit alone would not hold the size: two children per level already give
  // 65536 super-groups at level 16.
  if (statut == 0 && ++superGroupesConstruits_ > MAX_SUPER_GROUPES_CONSTRUITS) {
    tracer1252(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Création nouveau super-groupe fils"_w1252.c_str());
    statut = VOD_ERR_MEMOIRE_DESCRIPTION;
  }
  if (statut == 0) {
    tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "super-groupe %d [%s]", static_cast<int>(numero.lireValeur()),
           nom.lireValeur());
    std::unique_ptr<SuperGroupe> sg(new (std::nothrow) SuperGroupe(court(numero), nom.lireValeur(), nombreFils));
    if (sg == nullptr || !sg->ok()) {
      tracer1252(MOD_INITIALISATION, NIVEAU_ERREUR, "ERREUR : Création nouveau super-groupe fils"_w1252.c_str());
      statut = VOD_ERR_MEMOIRE_DESCRIPTION;
    }
    // The subtree is completed before it is attached, so a failure at any depth leaves the parent
    // untouched and sg frees what was built.
    for (uint16_t f = 0; statut == 0 && f < nombreFils; ++f)
      statut = ajouterFils(lecteur, position, f, *sg, profondeur + 1);
    if (statut == 0) {
      statut = parent.ajouterFils(sg.get(), minimum, maximum);
      // The parent owns the child from here on; releasing without a successful insertion would
      // leak it, and not releasing after one would free it twice.
      if (statut == 0) sg.release();
    }
  }
  tracer(MOD_INITIALISATION, NIVEAU_DETAIL, "Interface::ajouterSuperGroupe << OUT : cr = 0x%04X", statut);
  return statut;
}

// Searches the roots from inf to sup, both included, by binary search; their names must be sorted
// in the order of Systeme::comparerIdentifiant. When nothing matches, position keeps the caller's
// value.
uint16_t Interface::rechercher(const char* identifiant, uint16_t inf, uint16_t sup, uint16_t& position) const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Interface::rechercher >> IN : identifiant = %s, inf = %u, sup = %u",
         identifiant, unsigned{inf}, unsigned{sup});
  uint16_t statut = VOD_ERR_IDENTIFIANT;
  // An empty range (sup below inf, or beyond the roots) finds nothing.
  if (racines_ != nullptr && inf <= sup && sup < nombreRacines_) {
    uint32_t bas = inf, haut = sup;
    // Narrows to the first root whose name is not before the identifier. For a match at 12 in the
    // range 10 to 13, the middle 11 is too low and moves bas to 12; the middle 12 then brings haut
    // to 12 and the loop ends.
    while (bas < haut) {
      const uint32_t milieu = (bas + haut) / 2;
      if (Systeme::comparerIdentifiant(identifiant, racines_[milieu]->lireNom()) <= 0)
        haut = milieu;
      else
        bas = milieu + 1;
    }
    // The loop always ends on some root, even when the identifier is absent, so equality still has
    // to be tested.
    if (Systeme::comparerIdentifiant(identifiant, racines_[bas]->lireNom()) == 0) {
      position = static_cast<uint16_t>(bas);
      statut = 0;
    }
  }
  if (statut != 0) tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR : identifiant %s non trouve", identifiant);
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Interface::rechercher << OUT : position = %u, cr = 0x%04X",
         unsigned{position}, statut);
  return statut;
}

// Shared lookup of the five families; famille must be 1 to 5, as it indexes the bounds and the
// trace tables unchecked. On failure the description and the result are left as the caller set
// them.
uint16_t Interface::lireFamille(int famille, const char* identifiant, const SuperGroupe*& description,
                                Identifiant& resultatRecherche) const {
  const int module = MOD_FAMILLE[famille];
  tracer(module, NIVEAU_DETAIL, "Interface::lireSuperGroupe%s >> IN", NOM_FAMILLE[famille]);
  uint16_t position = 0;
  // Turns the exclusive bound into the inclusive one that rechercher expects. A bound of 0 wraps
  // to 65535, which is never below the number of roots, so the range counts as empty.
  uint16_t statut = rechercher(identifiant, bornes_[famille - 1],
                               static_cast<uint16_t>(bornes_[famille] - 1), position);
  if (statut == 0) {
    description = racines_[position].get();
    resultatRecherche.numero = description->lireNumero();
  } else if (famille >= 4) {
    // Controls and single rules report an unknown identifier with their own status, distinct from
    // the one that the consult, modify and cancel families return.
    statut = VOD_ERR_IDENTIFIANT_REGLE;
  }
  tracer(module, NIVEAU_DETAIL, "Interface::lireSuperGroupe%s%s<< OUT : cr = 0x%04X", NOM_FAMILLE[famille],
         famille == 5 ? "  " : " ", statut);
  return statut;
}

// The number given here and in the four methods below is the function code that
// creerSuperGroupeRacine used to place the family's roots, so the two must change together.
uint16_t Interface::lireSuperGroupeConsulter(const char* identifiant, const SuperGroupe*& description,
                                             Identifiant& resultatRecherche) const {
  return lireFamille(1, identifiant, description, resultatRecherche);
}
uint16_t Interface::lireSuperGroupeModifier(const char* identifiant, const SuperGroupe*& description,
                                            Identifiant& resultatRecherche) const {
  return lireFamille(2, identifiant, description, resultatRecherche);
}
uint16_t Interface::lireSuperGroupeAnnuler(const char* identifiant, const SuperGroupe*& description,
                                           Identifiant& resultatRecherche) const {
  return lireFamille(3, identifiant, description, resultatRecherche);
}
uint16_t Interface::lireSuperGroupeControler(const char* identifiant, const SuperGroupe*& description,
                                             Identifiant& resultatRecherche) const {
  return lireFamille(4, identifiant, description, resultatRecherche);
}
uint16_t Interface::lireSuperGroupeRegle(const char* identifiant, const SuperGroupe*& description,
                                         Identifiant& resultatRecherche) const {
  return lireFamille(5, identifiant, description, resultatRecherche);
}

// Takes no identifier: the description is the first root after those of family 5, and its name is
// not compared.
uint16_t Interface::lireSuperGroupeControleComplet(const SuperGroupe*& description) const {
  tracer(MOD_REGLES, NIVEAU_DETAIL, "Interface::lireSuperGroupeControleComplet >> IN");
  uint16_t statut = 0;
  // When the bound equals the number of roots, nothing follows family 5 and reading at that
  // position would go past the roots; this also covers a registry that holds none.
  if (racines_ == nullptr || bornes_[5] >= nombreRacines_) {
    tracer(MOD_REGLES, NIVEAU_ERREUR, "ERREUR : identifiant %s non trouve", "controle complet");
    statut = VOD_ERR_NON_PREVU;
  } else {
    description = racines_[bornes_[5]].get();
  }
  tracer(MOD_REGLES, NIVEAU_DETAIL, "Interface::lireSuperGroupeControleComplet << OUT : cr = 0x%04X", statut);
  return statut;
}
